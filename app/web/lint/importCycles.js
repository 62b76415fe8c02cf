// The lint rule "local/no-import-cycle": a module must not reach itself
// through its static imports (type-only imports count too, since a type that
// runs both ways is a sign the two modules are one concept or need a third).
// Lazy `import()` calls are left out: they are how the page splits its load.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const CANDIDATE_SUFFIXES = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];

function isFile(candidate) {
  try {
    return fs.statSync(candidate).isFile();
  } catch {
    return false; // missing, or under a file (an asset such as "./view.css")
  }
}

// The file a relative specifier names, or null for packages and assets.
export function resolveImport(fromFile, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = path.resolve(path.dirname(fromFile), specifier);
  for (const suffix of CANDIDATE_SUFFIXES) {
    const candidate = base + suffix;
    if (/\.tsx?$/.test(candidate) && isFile(candidate)) return candidate;
  }
  return null;
}

// The specifiers of a source's import and re-export declarations.
export function staticSpecifiers(fileName, text) {
  const kind = fileName.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, false, kind);
  const specifiers = [];
  for (const statement of source.statements) {
    const isModuleLink = ts.isImportDeclaration(statement) || ts.isExportDeclaration(statement);
    if (isModuleLink && statement.moduleSpecifier && ts.isStringLiteral(statement.moduleSpecifier))
      specifiers.push(statement.moduleSpecifier.text);
  }
  return specifiers;
}

// The shortest chain of imports from `start` back to itself, as a list of
// files that begins and ends with `start`; null when there is none.
export function findCycle(start, importsOf) {
  const cameFrom = new Map();
  const queue = [];
  for (const next of importsOf(start)) {
    if (next === start) return [start, start];
    if (!cameFrom.has(next)) {
      cameFrom.set(next, start);
      queue.push(next);
    }
  }
  for (let i = 0; i < queue.length; i++) {
    const file = queue[i];
    for (const next of importsOf(file)) {
      if (next === start) {
        const chain = [start];
        for (let at = file; at !== start; at = cameFrom.get(at)) chain.unshift(at);
        chain.unshift(start);
        return chain;
      }
      if (!cameFrom.has(next)) {
        cameFrom.set(next, file);
        queue.push(next);
      }
    }
  }
  return null;
}

// Imports of files on disk, read once per lint run and file version.
const diskImports = new Map();
function importsOnDisk(file) {
  const stat = fs.statSync(file, { throwIfNoEntry: false });
  if (!stat) return [];
  const known = diskImports.get(file);
  if (known && known.mtimeMs === stat.mtimeMs) return known.imports;
  const specifiers = staticSpecifiers(file, fs.readFileSync(file, "utf8"));
  const imports = specifiers.map((s) => resolveImport(file, s)).filter((f) => f !== null);
  diskImports.set(file, { mtimeMs: stat.mtimeMs, imports });
  return imports;
}

const noImportCycle = {
  meta: {
    type: "problem",
    docs: { description: "Forbid import chains that lead back to the importing module" },
    schema: [],
    messages: { cycle: "This import leads back to this module: {{chain}}" },
  },
  create(context) {
    const file = context.filename;
    const links = [];
    const record = (node) => {
      const target = node.source && resolveImport(file, String(node.source.value));
      if (target) links.push({ node, target });
    };
    return {
      ImportDeclaration: record,
      ExportNamedDeclaration: record,
      ExportAllDeclaration: record,
      "Program:exit"() {
        const own = links.map((l) => l.target);
        const importsOf = (f) => (f === file ? own : importsOnDisk(f));
        const chain = findCycle(file, importsOf);
        if (!chain) return;
        const first = links.find((l) => l.target === chain[1]);
        const names = chain.map((f) => path.relative(path.dirname(file), f) || path.basename(f));
        context.report({ node: first.node, messageId: "cycle", data: { chain: names.join(" -> ") } });
      },
    };
  },
};

export default { rules: { "no-import-cycle": noImportCycle } };
