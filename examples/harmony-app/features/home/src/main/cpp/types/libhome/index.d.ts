export const rank: (seed: number) => number;
