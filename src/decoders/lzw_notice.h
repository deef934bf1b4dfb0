#pragma once

// GIF files and LZW-compressed TIFF files are recognised but, unless the deployment switched LZW
// decoding on (FRAMEWRIGHT_DECODE_LZW=1), not loaded: the failure carries this notice under code
// 12, the one code whose text reaches the caller.
[[noreturn]] void ReportLZWNotice();
