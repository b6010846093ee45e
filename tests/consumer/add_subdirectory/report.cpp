// SPDX-License-Identifier: MIT
// The parent project's own static library: it only has to exist and stay
// static.
int ParentReport() { return 0; }
