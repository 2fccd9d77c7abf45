# Read by CTest after the discovered tests: the drawing tests carry both of
# their labels (the discovery keeps only the first of a list).
foreach(_test ${test_zmatrix_gl_TESTS})
  set_tests_properties(${_test} PROPERTIES LABELS "gl;zmatrix")
endforeach()
