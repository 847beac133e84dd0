# Writes the source of a test program's stock digest: the SHA-256 of ROM,
# as the function the game's gate asks. Run at build time, after the ROM is
# assembled; the file is rewritten only when the digest changes.
file(SHA256 ${ROM} hex)
set(text "// Generated from ${ROM_NAME} at build time.\nconst char *QelWorldStockSha256() { return \"${hex}\"; }\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
