// How serve chooses the format of a picture: the Accept header read as far as that needs, the
// format= values and the --formats list, without a server.
#include <gtest/gtest.h>

#include "accept_header.h"
#include "picture_format.h"
#include "query_statements.h"

namespace fw::command {
namespace {

TEST(AcceptHeaderTest, ListsOnlyTypesNamedOutrightWithAWeightAboveZero) {
  struct Case {
    const char* accept;
    const char* type;
    bool listed;
  } cases[] = {
      // Browsers' lines.
      {"image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8", "image/avif", true},
      {"image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8", "image/webp", true},
      {"image/webp,*/*", "image/avif", false},
      {"image/png,image/*;q=0.8,*/*;q=0.5", "image/webp", false},
      // Wildcards are not a type named outright.
      {"*/*", "image/webp", false},
      {"image/*", "image/webp", false},
      {"image/*;q=1, */*", "image/avif", false},
      // Case, spaces and tabs.
      {"IMAGE/WebP", "image/webp", true},
      {"text/html ,  image/webp  ; q=0.5 , */*", "image/webp", true},
      {"text/html,\timage/webp\t;\tq=1", "image/webp", true},
      {"image/webp;Q=0.2", "image/webp", true},
      // A prefix or a longer name is another type.
      {"image/webpx", "image/webp", false},
      {"image/web", "image/webp", false},
      {"x-image/webp", "image/webp", false},
      // Weights: zero means "not acceptable", and it wins over another mention.
      {"image/webp;q=0", "image/webp", false},
      {"image/webp;q=0.0", "image/webp", false},
      {"image/webp;q=0.000", "image/webp", false},
      {"image/webp;q=0.001", "image/webp", true},
      {"image/webp;q=1.000", "image/webp", true},
      {"image/webp, image/webp;q=0", "image/webp", false},
      {"image/webp;q=0, image/webp", "image/webp", false},
      {"image/avif;q=0,image/webp", "image/webp", true},
      // A malformed weight ignores its member only.
      {"image/webp;q=1.5", "image/webp", false},
      {"image/webp;q=0.0001", "image/webp", false},
      {"image/webp;q=", "image/webp", false},
      {"image/webp;q=.5", "image/webp", false},
      {"image/webp;q=-1", "image/webp", false},
      {"image/webp;q=half, image/webp;q=0.5", "image/webp", true},
      // Other parameters, before or after the weight, and quoted values holding separators.
      {"image/webp;level=1;q=0.7", "image/webp", true},
      {"image/webp;level=1;q=0", "image/webp", false},
      {"image/webp;q=0.7;ext=\"a,b\"", "image/webp", true},
      {"text/plain;note=\"x, image/webp\", image/png", "image/webp", false},
      {"text/plain;note=\"a\\\"b, image/webp\", image/avif", "image/webp", false},
      {"text/plain;note=\"a\\\"b, image/webp\", image/avif", "image/avif", true},
      {"image/webp;note=\"q=0\"", "image/webp", true},
      // Empty members and an empty header.
      {",,image/webp,,", "image/webp", true},
      {"", "image/webp", false},
      {" ; q=1", "image/webp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptListsMediaType(c.accept, c.type), c.listed) << c.accept << " / " << c.type;
  }
}

// ChooseFormat takes the query's named format, the Accept header if one was sent, and the server's
// auto list. Without a named format, the cases expect it to answer the first entry of the list
// that the header names outright, else JPEG. For example, chrome names both AVIF and WebP, so
// &both gives Avif while &webpFirst gives Webp.
TEST(PictureFormatTest, AutoPicksTheFirstModernFormatListedElseJpeg) {
  const AutoFormats both = kDefaultAutoFormats;
  const AutoFormats webpFirst = {PictureFormat::Webp, PictureFormat::Avif};
  const AutoFormats webpOnly = {PictureFormat::Webp};
  // An empty list leaves auto nothing to pick, so every header falls back to JPEG.
  const AutoFormats none = {};
  const std::string_view chrome = "image/avif,image/webp,*/*;q=0.8";
  const std::string_view webp = "image/webp,*/*";
  const std::string_view avif = "image/avif";
  struct Case {
    // The header is optional so that a request with no Accept at all (nullopt) can be tried; that
    // case expects JPEG.
    std::optional<std::string_view> accept;
    // Held by pointer, so each row refers to one of the named lists above instead of copying it.
    const AutoFormats* formats;
    PictureFormat chosen;
  } cases[] = {
      {chrome, &both, PictureFormat::Avif},       {webp, &both, PictureFormat::Webp},
      {avif, &both, PictureFormat::Avif},         {"*/*", &both, PictureFormat::Jpeg},
      {std::nullopt, &both, PictureFormat::Jpeg}, {chrome, &webpFirst, PictureFormat::Webp},
      {avif, &webpFirst, PictureFormat::Avif},    {chrome, &webpOnly, PictureFormat::Webp},
      {avif, &webpOnly, PictureFormat::Jpeg},     {chrome, &none, PictureFormat::Jpeg},
  };
  // Every case passes nullopt as the named format, which is the auto path.
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseFormat(std::nullopt, c.accept, *c.formats), c.chosen)
        << c.accept.value_or("(none)") << " with " << c.formats->size() << " formats";
  }
  // A named format is answered whatever the header and the list say.
  EXPECT_EQ(ChooseFormat(PictureFormat::Png, chrome, both), PictureFormat::Png);
  // With Avif named, neither the absent header nor the empty list matters: the named format comes
  // back unchanged.
  EXPECT_EQ(ChooseFormat(PictureFormat::Avif, std::nullopt, none), PictureFormat::Avif);
  EXPECT_EQ(ChooseFormat(PictureFormat::Jpeg, chrome, both), PictureFormat::Jpeg);
}

// FormatName, FormatMediaType and ParseRequestedFormat must agree, each name parsing back to the
// format it came from. WebpLossless shares image/webp with Webp, so a media type alone cannot tell
// the two apart.
TEST(PictureFormatTest, NamesAndMediaTypes) {
  const struct {
    PictureFormat format;
    const char* name;
    const char* type;
  } cases[] = {
      {PictureFormat::Jpeg, "jpeg", "image/jpeg"},
      {PictureFormat::Png, "png", "image/png"},
      {PictureFormat::Webp, "webp", "image/webp"},
      {PictureFormat::Avif, "avif", "image/avif"},
      {PictureFormat::WebpLossless, "webp-lossless", "image/webp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatName(c.format), c.name);
    EXPECT_EQ(FormatMediaType(c.format), c.type);
    RequestedFormat requested;
    ASSERT_TRUE(ParseRequestedFormat(c.name, requested)) << c.name;
    EXPECT_EQ(requested, c.format);
  }
  // Seeded with Png so that parsing "auto" visibly empties it; an empty RequestedFormat means
  // auto.
  RequestedFormat requested = PictureFormat::Png;
  ASSERT_TRUE(ParseRequestedFormat("auto", requested));
  EXPECT_FALSE(requested.has_value());
  // Parsing is exact and case-sensitive: no jpg alias, no trailing space, no underscore spelling.
  // The loop reuses requested, so its value after a refusal is not checked here.
  for (const char* bad : {"", "jpg", "JPEG", "Auto", "webp ", "gif", "bmp", "webp_lossless"}) {
    EXPECT_FALSE(ParseRequestedFormat(bad, requested)) << bad;
  }
  // The media type names lossy WebP, the one auto answers; the object saves both as "webp".
  EXPECT_EQ(FormatOfMediaType("image/webp"), PictureFormat::Webp);
  // SaveFormatName gives the name the object saves under, where both WebP variants are "webp".
  EXPECT_EQ(SaveFormatName(PictureFormat::WebpLossless), "webp");
  EXPECT_EQ(SaveFormatName(PictureFormat::Avif), "avif");
}

// ParseAutoFormats takes a comma list of avif and webp, each at most once, in the order that auto
// will try them. Empty text and "none" both give an empty list. Anything else, including a stray
// comma or a space separator, is refused.
TEST(PictureFormatTest, TheFormatsListTakesAvifAndWebpOnceEach) {
  const struct {
    const char* text;
    AutoFormats formats;
  } good[] = {
      {"avif,webp", {PictureFormat::Avif, PictureFormat::Webp}},
      {"webp,avif", {PictureFormat::Webp, PictureFormat::Avif}},
      {"webp", {PictureFormat::Webp}},
      {"avif", {PictureFormat::Avif}},
      {"", {}},
      {"none", {}},
  };
  for (const auto& c : good) {
    // Preloaded with Png, which the parser never yields, so a passing case shows the list was
    // replaced rather than appended to.
    AutoFormats formats = {PictureFormat::Png};
    ASSERT_TRUE(ParseAutoFormats(c.text, formats)) << c.text;
    EXPECT_EQ(formats, c.formats) << c.text;
  }
  for (const char* bad : {"jpeg", "png", "webp,webp", "avif,", ",avif", "avif webp", "AVIF",
                          "none,webp", "auto", "webp-lossless"}) {
    // Starting from the default and comparing after each refusal shows that a failed parse writes
    // nothing.
    AutoFormats formats = kDefaultAutoFormats;
    EXPECT_FALSE(ParseAutoFormats(bad, formats)) << bad;
    EXPECT_EQ(formats, kDefaultAutoFormats) << bad << ": changed on failure";
  }
}

// ReadPictureQuery splits the query into fit, format and the remaining name-value pairs. format is
// lifted out of parameters so it never becomes a statement, its value is %-decoded before it is
// checked, and a second format= is refused even when both agree. The 32 is the statement limit, as
// the other file's "at most 2 statements" case shows with 2.
TEST(PictureFormatTest, TheQueryNamesTheFormatOnceAnywhereAndItIsNoStatement) {
  PictureQuery query;
  QueryRefusal refusal;
  // fit and format both leave parameters, so only Quality and Resize remain, in query order.
  ASSERT_TRUE(ReadPictureQuery("fit=10x10&Quality=75&format=webp&Resize=3,4", 32, query, refusal))
      << refusal.text;
  EXPECT_EQ(query.format, PictureFormat::Webp);
  ASSERT_EQ(query.parameters.size(), 2u);
  EXPECT_EQ(query.parameters[0].first, "Quality");
  EXPECT_EQ(query.parameters[1].first, "Resize");
  // Reusing query shows that each read resets format and parameters rather than keeping the
  // previous request's.
  ASSERT_TRUE(ReadPictureQuery("format=auto", 32, query, refusal));
  EXPECT_FALSE(query.format.has_value());
  EXPECT_TRUE(query.parameters.empty());
  ASSERT_TRUE(ReadPictureQuery("Quality=75", 32, query, refusal));
  EXPECT_FALSE(query.format.has_value());
  // "Format" is not the server's parameter: it is left for the object, which has no such member.
  ASSERT_TRUE(ReadPictureQuery("Format=png", 32, query, refusal));
  EXPECT_FALSE(query.format.has_value());
  EXPECT_EQ(query.parameters.size(), 1u);

  // text is the exact refusal body; these format messages are compared whole, not by substring.
  struct Case {
    const char* query;
    const char* text;
  } cases[] = {
      {"format=tiff", "format takes auto, jpeg, png, webp, avif or webp-lossless, not 'tiff'."},
      {"format=%70ng&format=png", "format may be given only once."},
      {"format=auto&format=auto", "format may be given only once."},
  };
  // Each refusal is a 400. The second case shows a repeat is refused whatever spelling the first
  // value used.
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadPictureQuery(c.query, 32, query, refusal)) << c.query;
    EXPECT_EQ(refusal.status, 400) << c.query;
    EXPECT_EQ(refusal.text, c.text) << c.query;
  }
  // %-escapes are decoded before the value is looked at.
  ASSERT_TRUE(ReadPictureQuery("format=%61vif", 32, query, refusal));
  EXPECT_EQ(query.format, PictureFormat::Avif);
}

}  // namespace
}  // namespace fw::command
