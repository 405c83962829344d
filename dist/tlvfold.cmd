@echo off
rem Makes Talven's folder on the desktop: a desktop entry for talven with its
rem icon, in the user's applications directory (XDG_DATA_HOME/applications,
rem by default ~/.local/share/applications). install runs it with the install
rem directory as its argument; by hand:  cmd /c tlvfold.cmd C:\TALVEN
rem Each file is written under a new name and renamed over the old one, so
rem running it again leaves the same two files. The install directory goes
rem into the entry escaped as desktop entries want it, so a launcher takes
rem its name for a name whatever it holds.
d=%1; test -n "$d" -a -x "$d/talven" || { echo "tlvfold: no program talven in the install directory $d" >&2; exit 1; }
if errorlevel 1 exit 1
a=${XDG_DATA_HOME:-$HOME/.local/share}; mkdir -p "$a/applications" "$a/icons/hicolor/scalable/apps"
if errorlevel 1 exit 1
i=${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps/talven.svg; echo '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"><rect x="2" y="2" width="28" height="28" fill="#102040"/><rect x="3" y="3" width="26" height="26" fill="#2050A0"/><rect x="8" y="7" width="16" height="4" fill="#FFFFFF"/><rect x="14" y="11" width="4" height="14" fill="#FFFFFF"/><rect x="5" y="26" width="22" height="2" fill="#F08020"/></svg>' > "$i.new" && mv -f "$i.new" "$i"
if errorlevel 1 exit 1
d=%1; s=$(printf %%s "$d" | sed 's/^\^\/^\^\^\^\/g'); x=$(printf %%s "$d" | sed -e 's/[^\^\"`$]/^\^\&/g' -e 's/^\^\/^\^\^\^\/g' -e 's/%%/%%%%/g'); a=${XDG_DATA_HOME:-$HOME/.local/share}; e=$a/applications/talven.desktop; { echo '[Desktop Entry]'; echo 'Type=Application'; echo 'Name=Talven'; echo 'GenericName=Make utility'; echo 'Comment=Builds the projects that Talven makefiles describe'; printf '%%s^\n' "TryExec=$s/talven" 'Exec="'"$x"'/talven" %%f' "Path=$s"; echo "Icon=$a/icons/hicolor/scalable/apps/talven.svg"; echo 'Terminal=false'; echo 'Categories=Development;Building;'; echo 'Keywords=make;build;makefile;backup;'; } > "$e.new" && mv -f "$e.new" "$e" && echo "tlvfold: $e made"
