// The gallery page's HTML on its own: the links it gives and the sizes its thumbnails carry.
#include "gallery_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_text.h"

namespace {

using fw::command::FittedSize;
using fw::command::GalleryPage;
using fw::command::RootFolder;

const std::vector<RootFolder::Listed> kEntries = {
    {"deeper", RootFolder::Kind::Folder},
    {"a b&c.png", RootFolder::Kind::File},
    {"wide.jpg", RootFolder::Kind::File},
    {"notes.txt", RootFolder::Kind::File},  // not a picture: not shown
};

// Every href and src value of the page, as written in it, in order.
std::vector<std::string> Targets(const std::string& page) {
  std::vector<std::string> targets;
  for (const std::string& tag : fwtest::Tags(page, "<")) {
    for (const char* name : {"href", "src"}) {
      if (auto value = fwtest::Attribute(tag, name)) targets.push_back(*value);
    }
  }
  return targets;
}

TEST(GalleryPageTest, EveryLinkGoesThroughLinkForBeforeItIsEscaped) {
  // The signer sees the encoded path and query as the client will send them, and what it adds
  // is escaped for the page like the rest.
  std::vector<std::string> seen;
  const auto sign = [&seen](const std::string& target) {
    seen.push_back(target);
    return target + (target.find('?') == std::string::npos ? "?" : "&") + "sig=<s>";
  };
  const std::string page = GalleryPage({"top", "sub"}, kEntries, {}, sign);
  const std::vector<std::string> expectedSeen = {
      "/top/",
      "/top/sub/deeper/",
      "/top/sub/a%20b%26c.png",
      "/top/sub/a%20b%26c.png?fit=160x120&Quality=75",
      "/top/sub/wide.jpg",
      "/top/sub/wide.jpg?fit=160x120&Quality=75",
  };
  EXPECT_EQ(seen, expectedSeen);
  std::vector<std::string> expectedOnPage;
  for (const std::string& target : expectedSeen) {
    std::string escaped = fwtest::ReplaceAll(target, "&", "&amp;");
    expectedOnPage.push_back(escaped + (target.find('?') == std::string::npos ? "?" : "&amp;") +
                             "sig=&lt;s&gt;");
  }
  EXPECT_EQ(Targets(page), expectedOnPage);
}

TEST(GalleryPageTest, AThumbnailCarriesItsSizeOnlyWhenItIsKnown) {
  const auto sizeOf = [](const std::string& name) -> std::optional<FittedSize> {
    if (name == "wide.jpg") return FittedSize{160, 53};
    return std::nullopt;
  };
  const std::string page = GalleryPage({}, kEntries, sizeOf);
  EXPECT_NE(page.find("<img src=\"/wide.jpg?fit=160x120&amp;Quality=75\" width=\"160\" "
                      "height=\"53\" alt=\"wide.jpg\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<img src=\"/a%20b%26c.png?fit=160x120&amp;Quality=75\" "
                      "alt=\"a b&amp;c.png\">"),
            std::string::npos)
      << page;
  // Without links given, the targets are the plain ones; the root has no parent link.
  EXPECT_EQ(Targets(page), (std::vector<std::string>{
                               "/deeper/",
                               "/a%20b%26c.png",
                               "/a%20b%26c.png?fit=160x120&amp;Quality=75",
                               "/wide.jpg",
                               "/wide.jpg?fit=160x120&amp;Quality=75",
                           }));
}

}  // namespace
