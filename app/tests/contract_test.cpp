// The script service against the contract the pages are written to: every
// method the contract names is answered and decodes its arguments as the
// contract says, and reads none beyond them. That the service answers no other
// method is checked where its table is defined.

#include "contract/contract.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/call_args.h"
#include "app/service.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::app {
namespace {

using contract::Arg;

// A value that the decoder of `kind` refuses, and the reason it gives.
struct Misfit {
  std::string_view json;
  std::string_view why;
};

Misfit MisfitFor(Arg kind) {
  switch (kind) {
    case Arg::String:
      return {"7", "expected a string, got a number"};
    case Arg::WholeNumber:
      return {R"("7")", "expected a whole number, got a string"};
    case Arg::NewItem:
      return {"7", "expected an object, got a number"};
  }
  return {};
}

// `count` nulls (each the empty value of its kind), then `last` when given,
// as a JSON array.
std::string Args(std::size_t count, std::string_view last = {}) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "null" : ",null";
  if (!last.empty()) text += (count == 0 ? "" : ",") + std::string(last);
  return text + "]";
}

class ContractTest : public ::testing::TestWithParam<contract::Method> {
 protected:
  void SetUp() override {
    auto store = store::newStore(dir_.Path() / "settings.json", "");
    ASSERT_TRUE(store.has_value()) << store.error().message;
    store_ = std::move(*store);
    log_ = std::make_unique<eventlog::EventLog>(dir_.Path() / "popup.log");
    // The calls only need a scheduler to be there; none waits on its clock.
    scheduler_ = std::make_unique<scheduler::Scheduler>(*store_, *log_, platform_,
                                                        [this] { (void)service_.changed(); });
    service_.Attach(*store_, *scheduler_);
    service_.Bind();
  }

  void TearDown() override {
    scheduler_.reset();
    EXPECT_EQ(platform_.ThreadViolations(), 0);
  }

  // A page's call of the method under test, on a thread of the test's own.
  Result<std::string> Call(std::string_view args) {
    const std::string name =
        std::string(contract::kServiceName) + "." + std::string(GetParam().name);
    return platform_.Call(name, args);
  }

  shell::testing::TempDir dir_;
  shell::testing::FakePlatform platform_;
  Calmora service_{platform_};
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<eventlog::EventLog> log_;
  std::unique_ptr<scheduler::Scheduler> scheduler_;
};

TEST_P(ContractTest, DecodesEachArgumentAsTheContractSays) {
  const auto& args = GetParam().args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The arguments before it are null, which every kind takes as empty.
    const Misfit misfit = MisfitFor(args[i]);
    const auto result = Call(Args(i, misfit.json));
    ASSERT_FALSE(result.has_value()) << "argument " << i + 1;
    EXPECT_EQ(result.error().message,
              "invalid argument " + std::to_string(i + 1) + ": " + std::string(misfit.why));
  }
  EXPECT_EQ(platform_.BroadcastCount(), 0u);  // refused before the method ran
}

TEST_P(ContractTest, ReadsNoArgumentBeyondTheContracts) {
  // An array fits no kind: only a decoder that reads it would complain.
  const auto result = Call(Args(GetParam().args.size(), "[]"));
  if (!result) {
    EXPECT_FALSE(result.error().message.starts_with("invalid argument")) << result.error().message;
    EXPECT_FALSE(result.error().message.starts_with("no such method")) << result.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ContractTest, ::testing::ValuesIn(contract::kMethods),
                         [](const auto& method) { return std::string(method.param.name); });

TEST(ContractNewItemTest, EveryMemberIsReadAsAString) {
  for (const std::string_view member : contract::kNewItemMembers) {
    const auto args = CallArgs::Parse(R"([{")" + std::string(member) + R"(":1}])");
    ASSERT_TRUE(args.has_value());
    const auto item = args->NewItem(1);
    ASSERT_FALSE(item.has_value()) << member;
    EXPECT_EQ(item.error().message, "invalid argument 1: member \"" + std::string(member) +
                                        "\": expected a string, got a number");
  }
}

}  // namespace
}  // namespace calmora::app
