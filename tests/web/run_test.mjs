// node run_test.mjs FILE: runs one node:test file as `node --test` does (a
// 3-minute limit on the file unless NODE_TEST_TIMEOUT_MS says another, its report on stdout) and tells CTest what it
// did not run: when no test failed but some were skipped, it names each with
// its reason on a line "SKIP: ..." and exits with status 77, a skip.
import { run } from "node:test";
import { spec } from "node:test/reporters";

const [file] = process.argv.slice(2);
if (!file) {
  console.error("usage: node run_test.mjs FILE");
  process.exit(2);
}

// NODE_TEST_TIMEOUT_MS: another limit, for a file that starts a simulator.
const stream = run({ files: [file], timeout: Number(process.env.NODE_TEST_TIMEOUT_MS ?? 180000) });
// The names of the tests being reported, by nesting: a skipped test is named
// with its suites.
const path = [];
const skipped = [];
let failed = false;
stream.on("test:start", (test) => { path[test.nesting] = test.name; });
stream.on("test:pass", (test) => {
  if (test.skip === undefined) return;
  const name = [...path.slice(0, test.nesting), test.name].join(" > ");
  skipped.push(typeof test.skip === "string" ? `${name}: ${test.skip}` : name);
});
// A todo test that fails fails nothing, as with `node --test`.
stream.on("test:fail", (test) => { failed ||= test.todo === undefined; });
for await (const text of stream.compose(new spec())) process.stdout.write(text);

if (failed) process.exit(1);
for (const test of skipped) console.log(`SKIP: ${test}`);
process.exit(skipped.length ? 77 : 0);
