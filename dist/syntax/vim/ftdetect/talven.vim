" A makefile in Talven's language: a caret keyword with its argument list or
" block among its first lines. It wins over make's own file type.
function! s:TalvenDetect() abort
  for line in getline(1, 200)
    if line =~? '\^\%(vars\|actions\|make\|workpath\|menu\|out\|files\|filepath\|projectroot\)\a*\s*[({]'
      set filetype=talven
      return
    endif
  endfor
endfunction

autocmd BufNewFile,BufRead makefile,Makefile,*.mak,*.MAK,*.inc,*.INC,*.tlv call s:TalvenDetect()
