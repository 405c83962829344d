^projectroot(D:\WORK);
^filepath(D:\WORK\DOC);
^files { readme.txt; notes.doc; guide.inf; }
^filepath(..\INC);
^files {
  defs.h;
  types.h;
}
^workpath(D:\WORK\SRC);
^make(prog.exe, link $*.obj, 0) { main.obj; util.obj; ..\LIB\x.lib; }
^workpath(.\SUB);
^make(sub.obj, icc /c $*.c
, 0) { sub.c; }
