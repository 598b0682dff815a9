export { FeedList } from './src/main/ets/components/FeedList';
