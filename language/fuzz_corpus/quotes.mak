Quoted strings: "a ^caret inside quotes starts nothing; nor does a ; here"
^vars {
  MSG = "hello, world";
  Q = """;
  SPACED = "  padded  ";
}
^out { echo "one; two" $MSG
  echo $Q done
; }
^make("out file.txt", "echo, quoted" $MSG, 1) { "in;file"; plain.txt; }
