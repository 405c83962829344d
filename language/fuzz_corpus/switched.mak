Switched off: renaming a keyword hides the section.
^xmake(old.exe, never, 1) { old.c; }
^novars { A = 1; }
Press ^C to stop; the caret above started a construct that ran to the semicolon.
^vars { A = x; B = $A$A; C = [$B]; LINES = one
     two
     three; }
^actions { show = echo $C
 echo $LINES; }
^make(t, $show
, 1) { }
^make(x, , 0) { }
^make(y, ls $*.obj) $* end, 0) { y.obj; z.obj }
