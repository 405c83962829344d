Two menus whose options switch parts of the commands.
^menu(100, Compiler) {
  (101, Optimise, 0);
  (102, "Debug, full", 1);
  (103, Warnings, 1);
}
^menu(200, Linker) { (201, Map file, 0); (202, Static, 1); }
^vars {
  OPT = ^get(101, -O2, -O0);
  DBG = ^get(102, -g);
  WARN = ^get(103, -Wall, );
  CFLAGS = $OPT $DBG $WARN;
  MAP = ^get(201, -Map=app.map, );
}
^actions {
  cc = gcc $CFLAGS -c $*.c;
  ld = gcc ^get(202, -static, ); $MAP -o app $*.o;
}
^make(a.o, $cc
, 0) { a.c; defs.h; }
^make(b.o, $cc
, 0) { b.c; defs.h; }
^make(app, $ld
, ^get(202, 1, 0);) { a.o; b.o; }
