# Each folder gives a logic library vemra_<f> from <f>/*.cpp and a form library
# vemra_<f>_ui from <f>/ui/*.cpp. The logic library never sees Qt Widgets.
# USES names the Vemra libraries a library calls (its own layer or lower, see
# ARCHITECTURE.md), PACKAGES the Qt modules and system libraries it calls; both
# are PUBLIC, so whoever links a library gets everything below it.

function(vemra_logic_library name)
  cmake_parse_arguments(A "" "" "USES;PACKAGES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.h
                                   ${CMAKE_SOURCE_DIR}/${name}/*.qrc)
  add_library(vemra_${name} STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(vemra_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(vemra_${name} PUBLIC Qt6::Core ${A_PACKAGES})
  foreach(dep ${A_USES})
    target_link_libraries(vemra_${name} PUBLIC vemra_${dep})
  endforeach()
endfunction()

# USES lists form libraries (core_ui) as well as logic ones; the folder's own
# logic library is always linked.
function(vemra_ui_library name)
  cmake_parse_arguments(A "" "" "USES;PACKAGES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/ui/*.cpp ${CMAKE_SOURCE_DIR}/${name}/ui/*.h
                                   ${CMAKE_SOURCE_DIR}/${name}/ui/*.qrc)
  add_library(vemra_${name}_ui STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(vemra_${name}_ui PUBLIC vemra_${name} Qt6::Widgets Qt6::Gui ${A_PACKAGES})
  foreach(dep ${A_USES})
    target_link_libraries(vemra_${name}_ui PUBLIC vemra_${dep})
  endforeach()
endfunction()
