beginfunction "f" , void
label 1
jmp
