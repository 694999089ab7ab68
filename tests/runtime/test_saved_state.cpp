// write_saved_state on its own, as a simulator other than Hybrid calls it:
// its own streams and its own log writer.
#include "core/saved_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"

namespace {

class SavedState : public support::ScratchDir {
 protected:
  SavedState() : support::ScratchDir("saved_state_") {}

  dcovector Vector(std::initializer_list<double> values) {
    dcovector v(long(values.size()));
    long i = 0;
    for (double x : values) v(i++) = x;
    return v;
  }

  std::ifstream keys_in;
  std::ofstream data_out;
  std::vector<std::string> messages;
  bool Write(const dcovector& v, const std::string& out, const std::string& keys) {
    return write_saved_state(v, out, keys, keys_in, data_out,
                             [this](const std::string& m) { messages.push_back(m); });
  }
};

TEST_F(SavedState, NamedAndGenericKeys) {
  support::write_file("keys.init", "x = 1  , \nspeed = 2  , \nz = 3 \n");
  EXPECT_TRUE(Write(Vector({0.5, -1.0 / 3.0, 1e20}), "out.init", "keys.init"));
  EXPECT_EQ(support::read_lines("out.init"),
            (std::vector<std::string>{"x =0.5 , ", "speed =-0.3333333333333333 , ", "z =1e+20"}));
  // a key file name that begins with a blank selects the generic keys
  EXPECT_TRUE(Write(Vector({2.0, 0.25}), "generic.init", " any"));
  EXPECT_EQ(support::read_lines("generic.init"),
            (std::vector<std::string>{"vec(0)=2 , ", "vec(1)=0.25"}));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(keys_in.is_open());
  EXPECT_FALSE(data_out.is_open());
}

// A value that could not be read back: one message to the caller's log, the
// previous file kept, nothing on standard error.
TEST_F(SavedState, NonFiniteValueKeepsThePreviousFile) {
  support::write_file("keys.init", "a = 1  , \nb = 2 \n");
  ASSERT_TRUE(Write(Vector({1.0, 2.0}), "out.init", "keys.init"));
  const std::string before = support::read_file("out.init");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Write(Vector({1.0, -std::numeric_limits<double>::infinity()}), "out.init", "keys.init"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "WriteData: ******Error******: entry 1 is -inf, kept out.init as it was"}));
  EXPECT_EQ(support::read_file("out.init"), before);
  EXPECT_FALSE(std::filesystem::exists("out.init.tmp"));
}

}  // namespace
