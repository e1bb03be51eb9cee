// typescript-eslint's rules, beside the parser and the TypeScript 6 they are built against.
module.exports = require("@typescript-eslint/eslint-plugin");
