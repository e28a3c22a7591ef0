" Vim syntax file for morvane scripts (.mv): the keywords, types, literals, comments and
" operators the script lexer knows, and the names that declarations and calls introduce.
" Put this folder's syntax/ and ftdetect/ under ~/.vim (or ~/.config/nvim), or add the folder
" to 'runtimepath'.
if exists("b:current_syntax")
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

" The lexer is case-sensitive: `If` is a name.
syn case match

syn keyword morvaneStructure  function endfunction native globals endglobals type extends
syn keyword morvaneStorage    constant local array takes returns
syn keyword morvaneConditional if then elseif else endif
syn keyword morvaneRepeat     loop exitwhen endloop
syn keyword morvaneStatement  set call return
syn keyword morvaneOperatorWord and or not
syn keyword morvaneType       integer real string boolean handle code nothing
syn keyword morvaneBoolean    true false
syn keyword morvaneConstant   null

" A name after the keyword that declares or calls it (a look-behind: a keyword item would win
" over a match that starts on it).
syn match morvaneFunctionName "\%(\<\%(function\|native\|call\)\s\+\)\@<=\a\w*"
syn match morvaneTypeName     "\%(\<\%(type\|extends\)\s\+\)\@<=\a\w*"

" Numbers: decimal, $ and 0x hexadecimal, octal, reals with a point or an exponent, and
" characters of one or four bytes between single quotes.
syn match morvaneNumber "\<\d\+\>"
syn match morvaneNumber "\$\x\{1,8}\>"
syn match morvaneNumber "\<0[xX]0*\x\{1,8}\>"
syn match morvaneFloat  "\<\d\+\.\d*\%([eE][+-]\=\d\+\)\="
syn match morvaneFloat  "\.\d\+\%([eE][+-]\=\d\+\)\="
syn match morvaneFloat  "\<\d\+[eE][+-]\=\d\+\>"
syn match morvaneCharacter "'[^']'\|'[^']\{4}'"

syn match  morvaneEscape contained +\\["'\\bfnrt]+
syn region morvaneString start=+"+ skip=+\\\\\|\\"+ end=+"+ contains=morvaneEscape

syn match morvaneOperator "[-+*/<>=!]=\=\|=="

syn keyword morvaneTodo contained TODO FIXME XXX
syn match morvaneComment "//.*$" contains=morvaneTodo,@Spell

hi def link morvaneStructure    Structure
hi def link morvaneStorage      StorageClass
hi def link morvaneConditional  Conditional
hi def link morvaneRepeat       Repeat
hi def link morvaneStatement    Statement
hi def link morvaneOperatorWord Operator
hi def link morvaneOperator     Operator
hi def link morvaneType         Type
hi def link morvaneTypeName     Type
hi def link morvaneFunctionName Function
hi def link morvaneBoolean      Boolean
hi def link morvaneConstant     Constant
hi def link morvaneNumber       Number
hi def link morvaneFloat        Float
hi def link morvaneCharacter    Character
hi def link morvaneString       String
hi def link morvaneEscape       SpecialChar
hi def link morvaneComment      Comment
hi def link morvaneTodo         Todo

let b:current_syntax = "morvane"

let &cpo = s:cpo_save
unlet s:cpo_save
