export const checksum: (text: string) => number;
export const scale: (a: number, b: number) => number;
