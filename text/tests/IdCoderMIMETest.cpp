/*
 * Pins down how Base64 text turns into bytes and back, including input that is not proper Base64.
 * Four characters make a group of up to three bytes; a fill character shortens its group, a
 * character outside the alphabet counts as 255, and a length not divisible by four raises. The
 * string helpers, the decoder class writing to a stream and the table it looks characters up in
 * are each checked.
 */
#include "text/IdCoderMIME.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/IdException.h"

namespace tarvex {
namespace {

TEST(DecodeBase64, Table) {
    struct Row {
        std::string text;
        std::string bytes;
    };
    // In "====" each fill counts as 255; the four values, shifted and joined by OR, give
    // 0x3FFFFFF. The fill in third place leaves one byte, the bits from 16 up cut to eight: 0xFF.
    const Row rows[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"dXNlcjpwYXNz", "user:pass"},
        {"QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "Aladdin:open sesame"},
        {"TQ==TWFu", "MMan"},            // a fill in a middle group shortens only that group
        {"====", "\xFF"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAAA", std::string(3, '\0')},
        {"TQ=x", "M"},                    // the third character decides first
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DecodeBase64(row.text), row.bytes) << "text: " << row.text;
    }
}

TEST(EncodeBase64, PadsAndDecodesBack) {
    // Lengths 0 to 3 cover the empty text, both padded endings and a full group; 0xFF shows that
    // bytes above ASCII survive.
    for (const std::string bytes : {"", "a", "ab", "abc", "user:pa\xffss"}) {
        EXPECT_EQ(EncodeBase64(bytes).size() % 4, 0U) << "bytes: " << bytes;
        EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes) << "bytes: " << bytes;
    }
    EXPECT_EQ(EncodeBase64("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(DecodeBase64, OutsideTheAlphabetEntersAs255) {
    // "T" = 19, "Q" = 16, "*" = 255, "A" = 0: 19<<18 | 16<<12 | 255<<6 | 0.
    const std::uint32_t v = (19U << 18) | (16U << 12) | (255U << 6);
    const std::string expected = {static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                                  static_cast<char>(v & 0xFF)};
    // The value is 0x4D3FC0, so the bytes are 0x4D, 0x3F and 0xC0.
    EXPECT_EQ(DecodeBase64("TQ*A"), expected);
    EXPECT_EQ(DecodeBase64("TQ\r\n").size(), 3U);  // line breaks are not skipped
    EXPECT_EQ(DecodeBase64("\x80\xFF\x01 ").size(), 3U);
}

TEST(DecodeBase64, UnevenLengthRaisesBeforeWriting) {
    for (const char* text : {"T", "TW", "TWF", "TWFuT", "TWFuTW", "TWFuTWF"}) {
        // Decoder and stream are new for each text, so size 0 below proves that not even the
        // complete group in "TWFuT" was written before the error.
        TIdDecoderMIME decoder;
        TStringStream out;
        try {
            decoder.DecodeToStream(text, out);
            ADD_FAILURE() << "decoded: " << text;
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), "Uneven size in DecodeToStream.");
        }
        EXPECT_EQ(out.Size(), 0) << text;
    }
}

TEST(DecodeTable, BuiltFromTheAlphabet) {
    const TIdDecoderMIME decoder;
    EXPECT_EQ(decoder.FillChar(), '=');
    EXPECT_EQ(decoder.ValueTable()['A'], 0);
    EXPECT_EQ(decoder.ValueTable()['a'], 26);
    EXPECT_EQ(decoder.ValueTable()['0'], 52);
    EXPECT_EQ(decoder.ValueTable()['+'], 62);
    EXPECT_EQ(decoder.ValueTable()['/'], 63);
    EXPECT_EQ(decoder.ValueTable()['='], 255);
    EXPECT_EQ(decoder.ValueTable()[0xC7], 255);
    // Starts as all zeros, so the 255 for 'z' has to come from BuildDecodeTable.
    TIdDecodeTable custom{};
    BuildDecodeTable("xy", custom);
    EXPECT_EQ(custom['x'], 0);
    EXPECT_EQ(custom['y'], 1);
    EXPECT_EQ(custom['z'], 255);
}

TEST(DecodeToStream, AppendsAtThePositionInOneWrite) {
    TIdDecoderMIME decoder;
    TStringStream out("ab");
    out.SetPosition(2);
    decoder.DecodeToStream("TWFu", out);
    EXPECT_EQ(out.DataString(), "abMan");
}

}  // namespace
}  // namespace tarvex
