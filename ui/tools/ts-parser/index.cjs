// The linter's TypeScript parser. typescript-eslint parses through TypeScript's compiler
// interface, which the project's TypeScript 7 does not have, so this package brings TypeScript 6
// for the parser alone. The root package.json overrides every TypeScript this package pulls in,
// so that each of its parts (ts-api-utils too) sits beside TypeScript 6 rather than the project's
// compiler; the committed lock file holds that layout, which npm ci installs.
module.exports = require("@typescript-eslint/parser");
