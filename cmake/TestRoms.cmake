# 65816 test ROMs: assembled with ca65, linked with ld65, then the internal
# header's checksum is filled in by our own romfix tool.
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

set(KESTRUNE_ROM_DIR ${CMAKE_BINARY_DIR}/roms CACHE INTERNAL "")
file(MAKE_DIRECTORY ${KESTRUNE_ROM_DIR})

# add_test_rom(NAME <out-name> SOURCE <file.s> MAP lorom|hirom [COPIER])
#   COPIER prepends a 512-byte copier header after the checksum is fixed.
function(add_test_rom)
  cmake_parse_arguments(R "COPIER" "NAME;SOURCE;MAP" "" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${R_SOURCE})
  set(obj ${KESTRUNE_ROM_DIR}/${R_NAME}.o)
  set(out ${KESTRUNE_ROM_DIR}/${R_NAME}.sfc)
  set(cfg ${PROJECT_SOURCE_DIR}/tests/roms/common/${R_MAP}.cfg)
  set(fixargs)
  # Every shared include, so a ROM body kept in one rebuilds its users.
  file(GLOB incs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/roms/common/*.inc)
  if(R_COPIER)
    set(fixargs --copier)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CA65} --cpu 65816 -I ${PROJECT_SOURCE_DIR}/tests/roms/common
            -D MAP_${R_MAP}=1 -o ${obj} ${src}
    COMMAND ${LD65} -C ${cfg} -o ${out} ${obj}
    COMMAND romfix ${out} ${fixargs}
    DEPENDS ${src} ${cfg} romfix ${incs}
    COMMENT "Assembling test ROM ${R_NAME}"
    VERBATIM)
  add_custom_target(rom_${R_NAME} ALL DEPENDS ${out})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_TEST_ROMS rom_${R_NAME})
endfunction()
