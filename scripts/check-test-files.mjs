#!/usr/bin/env node
// Every test file in the tree is run by some runner: each page test (`*.test.*`) and
// browser test (`*.e2e.*`) is one that a Vitest configuration collects, each C++ test
// source (`*_test.cpp`) lies in a folder that a CMake test target gathers, and each test
// script (`*_test.sh`) is named by a CMake test. A runner's pattern that names a folder
// that has moved would otherwise leave its tests out without a word.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const VITEST = path.join(ROOT, 'node_modules', '.bin', 'vitest');
// One configuration per Vitest run of `make test`.
const VITEST_CONFIGS = ['vite.config.js', 'e2e/vitest.config.js'];

// The files of the tree, committed or not, without what Git ignores (build output, modules).
function treeFiles() {
  const out = execFileSync('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'], { cwd: ROOT });
  return out
    .toString()
    .split('\0')
    .filter((file) => file && fs.existsSync(path.join(ROOT, file)));
}

function vitestFiles(config) {
  const out = execFileSync(VITEST, ['list', '--filesOnly', '--json', '--config', config], {
    cwd: ROOT,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return JSON.parse(out.toString()).map((entry) => path.relative(ROOT, entry.file));
}

// A CMake glob such as ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp, as a test of a tree path.
function globMatcher(cmakeDir, pattern) {
  const relative = path.posix.join(cmakeDir, pattern.replace('${CMAKE_CURRENT_SOURCE_DIR}/', ''));
  const source = relative
    .split('*')
    .map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&'))
    .join('[^/]*');
  return new RegExp(`^${source}$`);
}

function cmakeRules(files) {
  const globs = [];
  const named = new Set();
  for (const file of files.filter((f) => path.posix.basename(f) === 'CMakeLists.txt')) {
    const dir = path.posix.dirname(file);
    const text = fs.readFileSync(path.join(ROOT, file), 'utf8');
    // Only the source lists of test programs: a core library's glob gathers no tests.
    for (const match of text.matchAll(/file\(GLOB(?:_RECURSE)?\s+(\w*TEST\w*)\s+(?:CONFIGURE_DEPENDS\s+)?([^)]*)\)/g)) {
      for (const pattern of match[2].split(/\s+/).filter((p) => p.includes('*'))) globs.push(globMatcher(dir, pattern));
    }
    for (const match of text.matchAll(/\$\{CMAKE_CURRENT_SOURCE_DIR\}\/(\S+?_test\.sh)/g)) {
      named.add(path.posix.join(dir, match[1]));
    }
  }
  return { globs, named };
}

function missedTests(files, collected, { globs, named }) {
  const missed = [];
  for (const file of files) {
    const name = path.posix.basename(file);
    if (/\.(test|e2e)\.[cm]?[jt]sx?$/.test(name)) {
      if (!collected.has(file)) missed.push(`${file}: collected by no Vitest configuration`);
    } else if (/_test\.cpp$/.test(name)) {
      if (!globs.some((glob) => glob.test(file))) missed.push(`${file}: in no folder a CMake test target gathers`);
    } else if (/_test\.sh$/.test(name)) {
      if (!named.has(file)) missed.push(`${file}: named by no CMake test`);
    }
  }
  return missed;
}

const files = treeFiles();
const collected = new Set(VITEST_CONFIGS.flatMap(vitestFiles));
const missed = missedTests(files, collected, cmakeRules(files));
if (missed.length > 0) {
  console.error(`Test files that no runner runs:\n  ${missed.join('\n  ')}`);
  process.exit(1);
}
console.log(`Every test file of the tree has a runner (${collected.size} collected by Vitest).`);
