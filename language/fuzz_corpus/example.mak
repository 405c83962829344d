Example project: everything outside constructs is commentary
^vars {
CC = icc;
CFLAGS = /c /Ss ^get(11, /Ti+, );
}
^actions {
compile = $CC $CFLAGS $*.c;
link = link386 $*.obj;
}
^menu(10, Build options) {
(11, Debug information, 1);
}
^projectroot(C:\PROJ);
^workpath(C:\PROJ\SRC);
^out { echo Building...
; }
^make(main.obj, $compile
, 0) { main.c; main.h; }
^make(app.exe, $link
, 0) { main.obj; }
