// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = fileURLToPath(new URL('../src', import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return entry.name.endsWith('.ts') ? [path] : [];
  });
}

// The page's own modules each file imports at run time, by path below src (an `import type` is
// gone from the built page and makes no loop).
function importsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const found: string[] = [];
  for (const match of text.matchAll(/^(?:import|export)(\s+type\b)?[^;]*?\bfrom\s+'(\.{1,2}\/[^']+)'/gms)) {
    if (match[1] === undefined) found.push(relative(SRC, resolve(dirname(file), `${match[2]}.ts`)));
  }
  return found;
}

// One cycle of the graph, as the files along it, or null when it has none.
function findCycle(graph: Map<string, string[]>): string[] | null {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    if (state.get(node) === 'done') return null;
    if (state.get(node) === 'open') return [...path.slice(path.indexOf(node)), node];
    state.set(node, 'open');
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      const cycle = visit(next);
      if (cycle !== null) return cycle;
    }
    path.pop();
    state.set(node, 'done');
    return null;
  };
  for (const node of [...graph.keys()].sort()) {
    const cycle = visit(node);
    if (cycle !== null) return cycle;
  }
  return null;
}

describe('the page modules', () => {
  it('import one another without a loop', () => {
    const graph = new Map(sources(SRC).map((file) => [relative(SRC, file), importsOf(file)]));
    // The reader sees the page's imports: the join view shows the migration panel.
    expect(graph.get('views/join.ts')).toContain('views/migrate.ts');
    expect(findCycle(graph)).toBeNull();
  });

  it('finds a loop where there is one', () => {
    const graph = new Map([['a.ts', ['b.ts']], ['b.ts', ['c.ts']], ['c.ts', ['a.ts']], ['d.ts', ['a.ts']]]);
    expect(findCycle(graph)).toEqual(['a.ts', 'b.ts', 'c.ts', 'a.ts']);
  });
});
