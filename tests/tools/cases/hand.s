// Written by hand: blank lines, comments and either comma spacing are fine.
global integer , "counter"

beginfunction "tick" , void
loadvar integer , "counter" , r01
loadliteral integer , 1 , r02
add r01 , r02 , r03
writevar r03 , "counter"
loadliteral string , "tab\there", r04
loadliteral real , 2.5, r05
jmp 1
label 1
return
endfunction
