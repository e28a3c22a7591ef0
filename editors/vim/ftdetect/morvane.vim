" Scripts of morvane end in .mv. Vim's own list gives the extension to another language, so the
" filetype is set, not merely offered as setfiletype would.
autocmd BufNewFile,BufRead *.mv set filetype=morvane
