# kelb-pack for the Windows trees: their tests make launchers with it, so it
# is built for this machine with the host compiler, as a project of its own.
# Gives KELB_PACK_EXE and KELB_PACK_RAW_EXE (paths) and the target
# kelb-pack-host to depend on.
include(ExternalProject)
find_program(KELB_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(KELB_PACK_HOST_DIR ${CMAKE_BINARY_DIR}/kelb-pack-host)
set(KELB_PACK_EXE ${KELB_PACK_HOST_DIR}/kelb-pack)
set(KELB_PACK_RAW_EXE ${KELB_PACK_HOST_DIR}/kelb-pack-raw)
ExternalProject_Add(kelb-pack-host
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/kelb-pack
  BINARY_DIR ${KELB_PACK_HOST_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KELB_HOST_CXX} -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  # Its sources are not known to this tree: let its own build decide.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KELB_PACK_EXE} ${KELB_PACK_RAW_EXE})
