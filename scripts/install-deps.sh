#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing
# (gnuplot-nox: the tests plot pontrel's records by column key, as the README shows;
# texlive-latex-base: pdflatex for the wrappers in docs/latex/ that the tests compile;
# parallel: scripts/branch-grid.sh runs its branches through GNU parallel;
# strace: the kill tests inject SIGKILL at every system call of a save and an installation).
set -euo pipefail
pkgs=(build-essential cmake pkg-config libginac-dev libcln-dev ginac-tools
      liblapack-dev libblas-dev libgtest-dev googletest libbenchmark-dev
      python3-numpy python3-scipy python3-sympy gnuplot-nox texlive-latex-base parallel strace)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
