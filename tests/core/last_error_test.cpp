/*
 * Checks the per-thread last-error record. SetLastError stores a code, a detail and a text for the
 * calling thread, LastError reads them back, and ClearLastError resets them. The main thread and
 * two workers each set different values. A latch holds both workers until both have written, so a
 * shared record would show the other thread's values.
 */
#include "core/last_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>

namespace {

struct Seen {
  int32_t code = 0;
  intptr_t detail = 0;
  std::string text;
};

// Copies the fields into a Seen that owns its text, so results from the workers can be compared
// after they end.
Seen ReadLastError() {
  const LastErrorRecord& record = LastError();
  return {record.code, record.detail, record.text};
}

TEST(LastErrorTest, EachThreadHasItsOwnRecord) {
  SetLastError(3, 30, "main thread");
  std::latch bothWritten(2);
  Seen seen[2];
  auto worker = [&](int index, int32_t code, intptr_t detail, const char* text) {
    SetLastError(code, detail, text);
    bothWritten.arrive_and_wait();
    seen[index] = ReadLastError();
  };
  std::thread first(worker, 0, 5, 50, "first worker");
  std::thread second(worker, 1, 9, 90, "second worker");
  first.join();
  second.join();

  EXPECT_EQ(seen[0].code, 5);
  EXPECT_EQ(seen[0].detail, 50);
  EXPECT_EQ(seen[0].text, "first worker");
  EXPECT_EQ(seen[1].code, 9);
  EXPECT_EQ(seen[1].detail, 90);
  EXPECT_EQ(seen[1].text, "second worker");
  const Seen main = ReadLastError();
  EXPECT_EQ(main.code, 3);
  EXPECT_EQ(main.detail, 30);
  EXPECT_EQ(main.text, "main thread");
}

TEST(LastErrorTest, ClearResetsCodeAndDetail) {
  SetLastError(6, 66, "unsupported");
  ClearLastError();
  EXPECT_EQ(LastError().code, 0);
  EXPECT_EQ(LastError().detail, 0);
}

TEST(LastErrorTest, TextIsCutTo999Bytes) {
  for (const size_t length : {size_t{0}, size_t{998}, size_t{999}, size_t{1000}, size_t{2500}}) {
    SCOPED_TRACE(testing::Message() << "text length " << length);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
    // A longer earlier text shows that the new text replaces it completely, including when the new
    // text is empty, with no old tail left behind.
    SetLastError(1, 0, "previous text that is longer than an empty one");
    SetLastError(2, 0, text.c_str());
    EXPECT_EQ(std::string(LastError().text), text.substr(0, 999));
  }
}

}  // namespace
