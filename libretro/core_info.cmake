# What the core says about itself: retro_get_system_info and the firmware loads read these through
# the generated libretro/core_info.h, and the front end's core information file
# kezvar_libretro.info is written from the same values, so the two cannot disagree.
set(KZV_CORE_NAME "Kezvar")
set(KZV_CORE_VERSION "7.31")
set(KZV_CORE_EXTENSIONS "smc|sfc|swc|fig|bs")
set(KZV_CORE_NEEDS_FULLPATH "false")
set(KZV_CORE_AUTHORS "Kezvar developers")
set(KZV_CORE_LICENSE "Proprietary" CACHE STRING "Licence named in kezvar_libretro.info")
# Firmware the loader asks for, first beside the game, then in the front end's system directory.
set(KZV_BSX_FIRMWARE "BS-X.bin")
set(KZV_BSX_FIRMWARE_SIZE 1048576)
set(KZV_SUFAMI_FIRMWARE "STBIOS.bin")
set(KZV_SUFAMI_FIRMWARE_SIZE 262144)

# A firmware size as the notes give it: "1 MiB", "256 KiB".
function(kzv_size_text bytes out)
  math(EXPR mib_rest "${bytes} % 1048576")
  if(mib_rest EQUAL 0)
    math(EXPR mib "${bytes} / 1048576")
    set(${out} "${mib} MiB" PARENT_SCOPE)
  else()
    math(EXPR kib "${bytes} / 1024")
    set(${out} "${kib} KiB" PARENT_SCOPE)
  endif()
endfunction()
kzv_size_text(${KZV_BSX_FIRMWARE_SIZE} KZV_BSX_FIRMWARE_SIZE_TEXT)
kzv_size_text(${KZV_SUFAMI_FIRMWARE_SIZE} KZV_SUFAMI_FIRMWARE_SIZE_TEXT)

set(KZV_CORE_INFO_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/core_info.h.in ${KZV_CORE_INFO_HEADER_DIR}/libretro/core_info.h @ONLY)
