// The command wrappers: every call of the native side goes through the shell's invoke bridge.

interface VelkBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    velk?: VelkBridge;
  }
}

export function insideShell(): boolean {
  return typeof window.velk?.invoke === 'function';
}

export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.velk;
  if (!bridge) return Promise.reject(new Error('not running inside the wallet shell'));
  return bridge.invoke(name, args) as Promise<T>;
}

export const vaultStatus = (): Promise<boolean> => invoke<boolean>('vault_status');
export const appVersion = (): Promise<string> => invoke<string>('app_version');
