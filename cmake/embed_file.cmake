# Script mode: writes OUTPUT, a C++ source holding the bytes of INPUT as
# calmora::embedded::SYMBOL (a std::string_view over a static array).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace calmora::embedded {\nnamespace {\nconst unsigned char data[${size} + 1] = {\n${bytes}0};\n}\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}(reinterpret_cast<const char*>(data), ${size});\n}  // namespace calmora::embedded\n")
