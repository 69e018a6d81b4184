// Validates GLB files with the glTF validator and prints every message of severity
// error or warning. Exits with 1 when any file has one, or cannot be read.
//   node validate.js <file or folder>...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

function glbFiles(arg) {
  const stat = fs.statSync(arg);
  if (!stat.isDirectory()) return [arg];
  return fs.readdirSync(arg).filter((n) => n.endsWith('.glb')).sort().map((n) => path.join(arg, n));
}

async function main() {
  const files = process.argv.slice(2).flatMap(glbFiles);
  if (files.length === 0) {
    console.error('no GLB files given');
    return 1;
  }
  let failed = 0;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: path.basename(file),
      maxIssues: 0,
    });
    const issues = report.issues;
    const bad = issues.messages.filter((m) => m.severity <= 1);  // 0 error, 1 warning
    for (const m of bad) {
      console.log(`${path.basename(file)}: ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''} ${m.message}`);
    }
    console.log(`${path.basename(file)}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                `${issues.numInfos} infos, ${issues.numHints} hints`);
    if (issues.numErrors > 0 || issues.numWarnings > 0) failed++;
  }
  console.log(`${files.length} files, ${failed} with errors or warnings`);
  return failed > 0 ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
