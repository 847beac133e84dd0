# Writes the source of a test program's stock digests: the SHA-256 and the
# CRC-32 of ROM, as the functions the game's gate and descriptor ask. Run at
# build time, after the ROM is assembled; the file is rewritten only when a
# digest changes.
file(SHA256 ${ROM} hex)
# CMake computes no CRC-32, but gzip does: its trailer ends with the CRC-32
# of the input and then the input's size, both little-endian.
find_program(GZIP gzip REQUIRED)
set(gz ${OUT}.gz)
execute_process(COMMAND ${GZIP} -c -n ${ROM} OUTPUT_FILE ${gz} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip could not read ${ROM}")
endif()
file(SIZE ${gz} gz_size)
file(SIZE ${ROM} rom_size)
math(EXPR at "${gz_size} - 8")
file(READ ${gz} trailer OFFSET ${at} LIMIT 8 HEX)
file(REMOVE ${gz})
# The size field guards the reading: a trailer elsewhere than assumed fails.
math(EXPR size_le "${rom_size} % 4294967296" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${trailer}" 8 8 isize)
string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" isize "${isize}")
math(EXPR isize "${isize}" OUTPUT_FORMAT HEXADECIMAL)
if(NOT isize STREQUAL size_le)
  message(FATAL_ERROR "gzip's trailer for ${ROM} does not end with its size")
endif()
string(SUBSTRING "${trailer}" 0 8 crc)
string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" crc "${crc}")
set(text "// Generated from ${ROM_NAME} at build time.\n")
string(APPEND text "const char *QelWorldStockSha256() { return \"${hex}\"; }\n")
string(APPEND text "const char *QelWorldStockCrc32() { return \"${crc}\"; }\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
