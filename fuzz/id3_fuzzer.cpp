// The ID3 tag reader on untrusted file bytes: the tag list, and every item of every tag through
// the same queries the InfoRetriever makes. The tag reader must not crash or read outside the
// input, and what it decodes from ISO-8859-1 or UTF-16 must come out as UTF-8. Texts stored as
// UTF-8 are passed on as stored: the text getters refuse the ones that are not.
#include <cstddef>
#include <cstdint>

#include "core/utf.h"
#include "fuzz_checks.h"
#include "media/id3_content.h"
#include "media/id3_tag_list.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto tags = fw::TagListFromBytes(data, size);
  if (!tags) return 0;
  for (const fw::Id3Tag& tag : *tags) {
    for (int item = fw::kId3Artist; item <= fw::kId3Track; ++item) {
      for (int index = 0; index < 2; ++index) {
        const auto content = fw::TagGetContent(tag, item, index);
        if (content) {
          fuzz::Require(content->size == 0 || content->data != nullptr,
                        "an item reports content without bytes");
        }
        if (const auto text = fw::ParseTextContent(content)) {
          fuzz::Require(text->encoding == 3 || fw::IsValidUtf8(text->text),
                        "a decoded tag text is not UTF-8");
        }
        if (const auto comment = fw::ParseCommentContent(content)) {
          if (comment->encoding != 3) {
            fuzz::Require(fw::IsValidUtf8(comment->text), "a decoded comment is not UTF-8");
            fuzz::Require(!comment->description || fw::IsValidUtf8(*comment->description),
                          "a decoded comment's description is not UTF-8");
          }
        }
      }
    }
  }
  return 0;
}
