# Each folder gives a logic library vemra_<f> from <f>/*.cpp and a form library
# vemra_<f>_ui from <f>/ui/*.cpp. The logic library never sees Qt Widgets.
set(VEMRA_LOGIC_LIBS "")
set(VEMRA_UI_LIBS "")

function(vemra_logic_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.h
                                   ${CMAKE_SOURCE_DIR}/${name}/*.qrc)
  add_library(vemra_${name} STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(vemra_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(vemra_${name} PUBLIC Qt6::Core Qt6::Sql Qt6::Network
      PkgConfig::CURL PkgConfig::LIBZIP PkgConfig::FREEXL PkgConfig::SODIUM PkgConfig::GSF ${NOVA_LIB})
  foreach(dep ${ARGN})
    target_link_libraries(vemra_${name} PUBLIC vemra_${dep})
  endforeach()
  set(VEMRA_LOGIC_LIBS ${VEMRA_LOGIC_LIBS} vemra_${name} PARENT_SCOPE)
endfunction()

function(vemra_ui_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/ui/*.cpp ${CMAKE_SOURCE_DIR}/${name}/ui/*.h
                                   ${CMAKE_SOURCE_DIR}/${name}/ui/*.qrc)
  add_library(vemra_${name}_ui STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(vemra_${name}_ui PUBLIC vemra_${name} Qt6::Widgets Qt6::Gui Qt6::PrintSupport)
  set(VEMRA_UI_LIBS ${VEMRA_UI_LIBS} vemra_${name}_ui PARENT_SCOPE)
endfunction()

# Links every logic library (and with UI, every form library) as one group,
# so the folders may call each other without caring for link order.
function(vemra_link_all target)
  cmake_parse_arguments(A "UI" "" "" ${ARGN})
  set(libs ${VEMRA_LOGIC_LIBS})
  if(A_UI)
    set(libs ${VEMRA_UI_LIBS} ${VEMRA_LOGIC_LIBS})
    target_link_libraries(${target} PRIVATE Qt6::Widgets Qt6::PrintSupport)
  endif()
  string(REPLACE ";" "," joined "${libs}")
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
