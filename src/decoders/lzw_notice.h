#pragma once

// GIF files and LZW-compressed TIFF files are recognised but not loaded: the failure carries
// this notice under code 12, the one code whose text reaches the caller.
[[noreturn]] void ReportLZWNotice();
