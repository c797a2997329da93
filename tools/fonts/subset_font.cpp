// Maintenance tool: cuts a CJK face down to the characters the pages print, so that the pages
// can carry their own small copy instead of mapping the system's 20 MB collection into the web
// process. Characters outside the cut (a custom reminder's title, say) still come from the
// system's face, which the pages' font stacks name next.
//
//   subset_font cut <font file> <face index> <output> <text file>...
//       writes the face holding the characters of the text files, printable ASCII and Latin-1,
//       general and CJK punctuation and the full-width forms, with every layout feature kept;
//   subset_font check <font file> <text file>...
//       exits 1 and names each character of the text files that the face lacks (besides emoji
//       and other symbols that no text face draws: those the stacks leave to an emoji face).
//
// Built by CMake; `make fonts` runs the cut, and a test runs the check on the committed faces.
#include <hb-subset.h>
#include <hb.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace {

struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
struct SetDeleter {
  void operator()(hb_set_t* set) const { hb_set_destroy(set); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;
using Input = std::unique_ptr<hb_subset_input_t, InputDeleter>;
using Set = std::unique_ptr<hb_set_t, SetDeleter>;

// Characters no text face is expected to draw: controls, emoji and pictographs, variation
// selectors and joiners (the stacks give those to the emoji face or to nothing).
bool LeftToOtherFaces(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x2190 && c <= 0x2bff) ||
         (c >= 0xfe00 && c <= 0xfe0f) || c == 0x200d || c >= 0x1f000;
}

// For each text file, the characters in it that a text face must draw; nullopt (after saying
// why) when one cannot be read or is not UTF-8.
using TextCharacters = std::map<std::string, std::set<char32_t>>;
std::optional<TextCharacters> ReadTexts(int argc, char** argv) {
  TextCharacters texts;
  for (int i = 0; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto& characters = texts[argv[i]];
    for (std::size_t at = 0; in && at < bytes.size();) {
      const char32_t c = calmora::utf8::Decode(bytes, at);
      if (c == calmora::utf8::kInvalid) in.setstate(std::ios::failbit);
      if (!LeftToOtherFaces(c)) characters.insert(c);
    }
    if (!in) {
      std::cerr << "subset_font: cannot read " << argv[i] << " as UTF-8\n";
      return std::nullopt;
    }
  }
  return texts;
}

Face OpenFace(const std::string& path, unsigned index) {
  Blob blob{hb_blob_create_from_file_or_fail(path.c_str())};
  if (!blob) return nullptr;
  if (index >= hb_face_count(blob.get())) return nullptr;
  return Face{hb_face_create(blob.get(), index)};
}

int Cut(const std::string& font, unsigned index, const std::string& output, int argc, char** argv) {
  Face face = OpenFace(font, index);
  if (!face) {
    std::cerr << "subset_font: cannot open face " << index << " of " << font << "\n";
    return 1;
  }
  const auto texts = ReadTexts(argc, argv);
  Input input{hb_subset_input_create_or_fail()};
  if (!texts || !input) return 1;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  hb_set_add_range(unicodes, 0x20, 0x7e);      // printable ASCII
  hb_set_add_range(unicodes, 0xa0, 0xff);      // Latin-1
  hb_set_add_range(unicodes, 0x2010, 0x205e);  // general punctuation
  hb_set_add_range(unicodes, 0x3000, 0x303f);  // CJK symbols and punctuation
  hb_set_add_range(unicodes, 0xff01, 0xff5e);  // full-width forms
  for (const auto& [file, characters] : *texts) {
    for (const char32_t c : characters) hb_set_add(unicodes, c);
  }
  // The names keep the notices as well as the family: copyright, trademark, designer, licence
  // and its address (name IDs 0 to 14).
  hb_set_add_range(hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_ID), 0, 14);
  // Every layout feature stays (vertical forms and the rest cost little once the glyphs are few).
  hb_set_t* features = hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
  hb_set_clear(features);
  hb_set_invert(features);
  Face cut{hb_subset_or_fail(face.get(), input.get())};
  if (!cut) {
    std::cerr << "subset_font: the cut failed\n";
    return 1;
  }
  Blob bytes{hb_face_reference_blob(cut.get())};
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(data, length);
  if (!out.flush()) {
    std::cerr << "subset_font: cannot write " << output << "\n";
    return 1;
  }
  std::cout << output << ": " << hb_face_get_glyph_count(cut.get()) << " glyphs, " << length
            << " bytes\n";
  return 0;
}

int Check(const std::string& font, int argc, char** argv) {
  Face face = OpenFace(font, 0);
  if (!face) {
    std::cerr << "subset_font: cannot open " << font << "\n";
    return 1;
  }
  const auto texts = ReadTexts(argc, argv);
  if (!texts) return 1;
  Set covered{hb_set_create()};
  hb_face_collect_unicodes(face.get(), covered.get());
  int missing = 0;
  for (const auto& [file, characters] : *texts) {
    for (const char32_t c : characters) {
      if (hb_set_has(covered.get(), c)) continue;
      char text[12] = {};
      std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(c));
      std::cerr << font << " lacks U+" << text << " (in " << file << ")\n";
      ++missing;
    }
  }
  return missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "cut" && argc >= 5) {
    return Cut(argv[2], static_cast<unsigned>(std::stoul(argv[3])), argv[4], argc - 5, argv + 5);
  }
  if (mode == "check" && argc >= 3) return Check(argv[2], argc - 3, argv + 3);
  std::cerr << "usage: subset_font cut <font> <face index> <output> <text file>...\n"
               "       subset_font check <font> <text file>...\n";
  return 2;
}
