// The stock-ROM gate: the wide view redraws only the supported image.
#pragma once

// The SHA-256 of the supported image as 64 lower-case hexadecimal digits;
// an empty text when the program knows none, which fails every image.
const char *QelWorldStockSha256();
