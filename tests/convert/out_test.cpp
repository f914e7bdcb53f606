// The bounded appender of the conversion writers: whole writes or none,
// never past the capacity (the buffers here end where the capacity does, so
// that a write past it is an address-sanitizer report).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/convert_out.h"

namespace {

struct Sized {
    std::unique_ptr<uint8_t[]> buf;
    ConvertOut out;
    explicit Sized(size_t n) : buf(new uint8_t[n]), out(buf.get(), n) {}
    std::string text() const { return std::string(reinterpret_cast<const char*>(buf.get()), out.length()); }
};

TEST(ConvertOut, WritesThatFitAndThoseThatDoNot)
{
    Sized s(16);
    s.out.text("RINEX");
    s.out.format(" %03d|", 7);
    s.out.fill(' ', 2);
    s.out.u8('>');
    EXPECT_EQ(s.text(), "RINEX 007|  >");
    EXPECT_TRUE(s.out.ok());
    EXPECT_EQ(s.out.room(), 3u);
    s.out.format("%s", "four");  // does not fit: nothing of it is written
    EXPECT_FALSE(s.out.ok());
    EXPECT_EQ(s.text(), "RINEX 007|  >");
    s.out.text("ab");  // nothing after an overflow until the output is rewound
    EXPECT_EQ(s.out.length(), 13u);
    s.out.rewind(5);
    EXPECT_TRUE(s.out.ok());
    s.out.format("%s", "-");
    EXPECT_EQ(s.text(), "RINEX-");
}

TEST(ConvertOut, TextThatFillsTheRoomExactly)
{
    for (size_t n : {size_t{1}, size_t{8}, size_t{700}}) {
        Sized s(n);
        s.out.format("%s", std::string(n, 'x').c_str());
        EXPECT_TRUE(s.out.ok()) << n;
        EXPECT_EQ(s.text(), std::string(n, 'x'));
        s.out.format("%s", "");  // empty text fits a full buffer
        EXPECT_TRUE(s.out.ok()) << n;
    }
    Sized none(0);
    none.out.format("%d", 1);
    EXPECT_FALSE(none.out.ok());
    ConvertOut null;
    null.text("a");
    EXPECT_FALSE(null.ok());
}

TEST(ConvertOut, InsertCommitAndBinaryFields)
{
    Sized s(12);
    s.out.text("epoch");
    s.out.insert(0, "HDR:", 4);
    EXPECT_EQ(s.text(), "HDR:epoch");
    s.out.insert(4, "1234", 4);  // would pass the end: refused whole
    EXPECT_FALSE(s.out.ok());
    EXPECT_EQ(s.text(), "HDR:epoch");
    s.out.rewind(s.out.length());
    s.out.tail()[0] = '!';
    s.out.commit(1);
    s.out.be16(0x4142);
    EXPECT_EQ(s.text(), "HDR:epoch!AB");
    s.out.commit(1);
    EXPECT_FALSE(s.out.ok());
    EXPECT_EQ(s.out.length(), 12u);
}

// A piece written whole or not at all.
TEST(ConvertOut, WholeSince)
{
    Sized s(10);
    s.out.text("ab");
    s.out.text("cde");
    EXPECT_EQ(s.out.whole_since(2), 3u);
    s.out.text("fg");
    s.out.text("hijk");  // does not fit
    EXPECT_EQ(s.out.whole_since(5), 0u);
    EXPECT_FALSE(s.out.ok());
    EXPECT_EQ(s.text(), "abcde");
}

}  // namespace
