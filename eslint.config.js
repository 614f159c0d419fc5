// Lint for the page (browser modules) and the Node tools and tests. Run by the test
// command; `--max-warnings 0` there turns every warning into a failure.
import js from '@eslint/js';
import globals from 'globals';

const shared = {
  'no-throw-literal': 'error',
  eqeqeq: ['error', 'always', { null: 'ignore' }],
  'no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
  'prefer-const': 'warn',
  'no-var': 'error',
};

export default [
  { ignores: ['node_modules/', '.tools/', 'build*/', 'web/fonts/'] },
  js.configs.recommended,
  {
    files: ['web/**/*.js', 'src/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.browser } },
    rules: shared,
  },
  {
    files: ['**/*.mjs', 'eslint.config.js', 'tools/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node } },
    rules: shared,
  },
  {
    // Functions handed to the browser with page.evaluate run there, not in Node.
    files: ['tests/browser/**/*.mjs', 'tools/screenshots.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
