beginfunction "f" , void
loadliteral integer , 1, r01 
