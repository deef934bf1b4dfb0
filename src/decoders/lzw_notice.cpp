/*
 * Builds the LZW notice text from a format string and reports it as a detailed failure, which does
 * not return.
 */
#include "decoders/lzw_notice.h"

#include <string>

#include "core/error_codes.h"
#include "core/report.h"
#include "core/text_format.h"

void ReportLZWNotice() {
  const std::string notice = fw::Format(
      "This image is decoded using LZW algorithm which requires patent from Unisys. If you have "
      "such patent, please contact us on %s.",
      kSupportAddress);
  ReportFailure(ERR_DETAILED, notice.c_str());
}
