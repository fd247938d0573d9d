#!/usr/bin/env bash
# Source checks run with the tests: each program's core/ stays below its other layers, and every source
# file is formatted as .clang-format says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0

for program in _KelvaroSetup _Tools/update Small; do
  for layer in core platform gui; do
    if [ ! -d "$program/$layer" ]; then
      echo "check-sources: $program has no $layer/ folder"
      status=1
    fi
  done
  # core/ is logic and seam interfaces: no widgets, no OS or device headers, nothing from gui/ or platform/.
  if bad=$(grep -rnE '#include *[<"](Q[A-Za-z]*Widget|QtWidgets|QMessageBox|QDialog|QInputDialog|QApplication|unistd\.h|dlfcn\.h|fcntl\.h|sys/|SDL|vulkan/|curl/|sodium|openssl/|QtNetwork|QNetwork|QTcp|QSsl)|#include *"(gui|platform)/' "$program/core"); then
    echo "check-sources: $program/core reaches past its layer:"
    echo "$bad"
    status=1
  fi
  # platform/ implements core's seams and never reaches up into the window.
  if bad=$(grep -rnE '#include *"gui/' "$program/platform"); then
    echo "check-sources: $program/platform includes the window layer:"
    echo "$bad"
    status=1
  fi
done

# _Tools/common/platform/ holds platform files that several programs build in: none reaches a program's layers.
if bad=$(grep -rnE '#include *"(core|gui)/' _Tools/common); then
  echo "check-sources: _Tools/common/ includes a program's own layer:"
  echo "$bad"
  status=1
fi

mapfile -t sources < <(git ls-files -co --exclude-standard '*.cpp' '*.h' '*.h.in')
if [ ${#sources[@]} -gt 0 ] && ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "check-sources: run clang-format -i on the files above"
  status=1
fi

[ $status -eq 0 ] && echo "check-sources: layers and formatting OK"
exit $status
