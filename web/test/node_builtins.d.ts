// The few Node.js built-ins that the tests use as independent references (the page itself runs in
// the browser and has no Node.js types).

declare module 'node:crypto' {
  interface Hash {
    update(data: Uint8Array): Hash;
    digest(encoding: 'hex'): string;
  }
  export function createHash(algorithm: 'sha256'): Hash;
}

declare module 'node:fs' {
  interface DirectoryEntry {
    name: string;
    isDirectory(): boolean;
  }
  export function readdirSync(path: string, options: { withFileTypes: true }): DirectoryEntry[];
  export function readFileSync(path: string, encoding: 'utf8'): string;
}

declare module 'node:path' {
  export function dirname(path: string): string;
  export function join(...paths: string[]): string;
  export function relative(from: string, to: string): string;
  export function resolve(...paths: string[]): string;
}

declare module 'node:url' {
  export function fileURLToPath(url: URL | string): string;
}

interface NodeBuffer {
  readonly length: number;
  toString(encoding: 'base64'): string;
}

declare const Buffer: {
  from(data: Uint8Array): NodeBuffer;
  from(data: string, encoding: 'base64'): NodeBuffer;
};
