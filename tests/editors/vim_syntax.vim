" Loads editors/vim as a user's runtime path would, opens sample.mv (the ftdetect file sets the
" filetype), and checks the syntax group under selected words: the name of the group of the
" syntax file, so that a colour scheme's links do not decide the result. Run as:
"   vim -u NONE -N -es -c "source vim_syntax.vim" with EDITORS (the editors folder) and SAMPLE
" (tests/editors/sample.mv) in the environment; exits 0 when every check holds.
let s:failures = []
function! s:group(line, text) abort
  let col = stridx(getline(a:line), a:text) + 1
  if col == 0
    return 'missing ' . a:text
  endif
  return synIDattr(synID(a:line, col, 1), 'name')
endfunction
function! s:check(line, text, expected) abort
  let got = s:group(a:line, a:text)
  if got !=# a:expected
    call add(s:failures, 'line ' . a:line . ' "' . a:text . '": expected ' . a:expected . ', got ' . got)
  endif
endfunction

execute 'set runtimepath^=' . fnameescape($EDITORS . '/vim')
filetype on
syntax on
execute 'edit ' . fnameescape($SAMPLE)
if &filetype !=# 'morvane'
  call add(s:failures, 'filetype: expected morvane, got ' . &filetype)
endif
call s:check(1, 'colours', 'morvaneComment')
call s:check(2, 'type', 'morvaneStructure')
call s:check(2, 'clock', 'morvaneTypeName')
call s:check(2, 'handle', 'morvaneType')
call s:check(4, 'constant', 'morvaneStorage')
call s:check(4, 'integer', 'morvaneType')
call s:check(4, '$2A', 'morvaneNumber')
call s:check(5, '1.5e3', 'morvaneFloat')
call s:check(7, 'twice', 'morvaneFunctionName')
call s:check(8, 'local', 'morvaneStorage')
call s:check(8, '"a', 'morvaneString')
call s:check(8, '\"', 'morvaneEscape')
call s:check(9, 'if', 'morvaneConditional')
call s:check(9, "'abcd'", 'morvaneCharacter')
call s:check(9, 'and', 'morvaneOperatorWord')
call s:check(9, 'true', 'morvaneBoolean')
call s:check(10, 'call', 'morvaneStatement')
call s:check(10, 'twice', 'morvaneFunctionName')
call s:check(12, 'return', 'morvaneStatement')
call s:check(12, '*', 'morvaneOperator')
call s:check(12, 'n *', '')

if empty(s:failures)
  quitall!
endif
for s:f in s:failures
  " verbose output goes to the terminal in -es mode
  verbose echo 'FAIL: ' . s:f
endfor
cquit!
