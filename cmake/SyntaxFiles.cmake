# The syntax files of the makefile language, where each editor looks for
# them: the KSyntaxHighlighting definition (Kate, KDevelop, Qt Creator), the
# Vim syntax and its file type detection, and a TextMate grammar for the
# editors that read one. CTest colours the example makefile with each.
set(syntax_dir ${CMAKE_SOURCE_DIR}/dist/syntax)
install(FILES ${syntax_dir}/kate/talven.xml DESTINATION share/org.kde.syntax-highlighting/syntax)
install(FILES ${syntax_dir}/vim/syntax/talven.vim DESTINATION share/vim/vimfiles/syntax)
install(FILES ${syntax_dir}/vim/ftdetect/talven.vim DESTINATION share/vim/vimfiles/ftdetect)
install(FILES ${syntax_dir}/textmate/talven.tmLanguage.json DESTINATION share/talven)

if(TALVEN_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME syntax.files COMMAND Python3::Interpreter ${syntax_dir}/syntax_test.py -v)
    set_tests_properties(syntax.files PROPERTIES TIMEOUT 120
                         ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
  endif()
endif()
