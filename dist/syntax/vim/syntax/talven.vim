" Vim syntax file
" Language:    Talven makefile (sections introduced by a caret and a keyword)
" Maintainer:  The Talven developers
"
" Text outside constructs is commentary. A construct runs from its caret to
" its closing ';', or to the '}' of its block; a caret before an unknown
" word switches the construct off, so it shows as commentary too.

if exists("b:current_syntax")
  finish
endif

syn case ignore
syn sync fromstart

syn match talvenCommentary /[^"^]\+/

" The character right after the opening quote always belongs to the string,
" so three quotes make a string of one quote; strings may span lines.
syn match talvenString /"\_.\_[^"]*"/

syn match talvenReference contained /\$\%(\*[^ \t\r\n,;]*\|[A-Za-z_][A-Za-z0-9_]*\)/
syn match talvenDelimiter contained /[(),]/
syn match talvenSeparator contained /;/

syn region talvenGetForm matchgroup=talvenGet start=/\^get\w*/ end=/;/
      \ contains=talvenString,talvenReference,talvenDelimiter,talvenGetForm

syn region talvenConstruct matchgroup=talvenKeyword
      \ start=/\^\%(workpath\|make\|out\|menu\|vars\|actions\|filepath\|files\|projectroot\)\w*/
      \ matchgroup=talvenSeparator end=/;\|\%(}\)\@<=/
      \ contains=talvenBlock,talvenString,talvenReference,talvenDelimiter,talvenGetForm

" Block entries end with ';'; in ^vars and ^actions each begins with a name.
syn region talvenBlock contained matchgroup=talvenDelimiter start=/{/ end=/}/
      \ contains=talvenEntry,talvenDefinition,talvenSeparator,talvenString,talvenReference,talvenDelimiter,talvenGetForm
syn match talvenEntry contained /[^ \t\r\n;{}"$^(),]\_[^;{}"$^(),]*/ contains=NONE
syn match talvenDefinition contained /[^ \t\r\n;{}"$^=(),]\+\ze [^;=]*=/

syn match talvenDisabled /\^\%(\%(workpath\|make\|out\|menu\|get\|vars\|actions\|filepath\|files\|projectroot\)\)\@!\_[^;{]*\%(;\|{\_[^}]*}\)/

hi def link talvenCommentary Comment
hi def link talvenDisabled   Comment
hi def link talvenKeyword    Statement
hi def link talvenGet        PreProc
hi def link talvenReference  Identifier
hi def link talvenString     String
hi def link talvenEntry      Constant
hi def link talvenDefinition Function
hi def link talvenDelimiter  Delimiter
hi def link talvenSeparator  Delimiter

let b:current_syntax = "talven"
