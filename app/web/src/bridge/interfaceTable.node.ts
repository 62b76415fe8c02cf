// Reads a table the page declares as a TypeScript interface (one property
// per entry, each with an object member listing what the entry sends)
// through the compiler's type checker, for the tests that compare such a
// table with the program that answers it.
import { fileURLToPath } from "node:url";
import ts from "typescript";

// Entry name → the property names of the entry's `member` type.
export function readInterfaceTable(file: URL, interfaceName: string, member: string): Map<string, string[]> {
  const path = fileURLToPath(file);
  const program = ts.createProgram([path], { strict: true, noEmit: true, skipLibCheck: true });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(path);
  if (!source) throw new Error(`cannot read ${path}`);
  const table = source.statements.find(
    (statement): statement is ts.InterfaceDeclaration =>
      ts.isInterfaceDeclaration(statement) && statement.name.text === interfaceName,
  );
  if (!table) throw new Error(`no ${interfaceName} in ${path}`);
  const entries = new Map<string, string[]>();
  for (const property of checker.getPropertiesOfType(checker.getTypeAtLocation(table))) {
    const entry = checker.getTypeOfSymbolAtLocation(property, table);
    const symbol = entry.getProperty(member);
    if (!symbol) throw new Error(`${property.name} has no ${member}`);
    const memberType = checker.getNonNullableType(checker.getTypeOfSymbolAtLocation(symbol, table));
    entries.set(
      property.name,
      checker.getPropertiesOfType(memberType).map((name) => name.name),
    );
  }
  return entries;
}
