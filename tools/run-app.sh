#!/usr/bin/env bash
# Installs what is missing, builds the host and starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
source tools/node-path.sh
bash tools/build.sh
exec build/norvane-team
